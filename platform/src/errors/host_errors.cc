// Errors that the host itself raises.
#include <zelhost/host_errors.h>

#include <utility>

namespace zel::host {

StandardError::StandardError(int number, const std::string& text)
    : std::runtime_error(text), number_(number) {}

ReportedError::ReportedError(std::string identifier, const std::string& text)
    : std::runtime_error(text), identifier_(std::move(identifier)) {}

}  // namespace zel::host
