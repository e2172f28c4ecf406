// Loading modules: a working plug-in, and the three ways a load fails, each naming the file.
#include <gtest/gtest.h>
#include <zelhost/host_errors.h>
#include <zelhost/module_loader.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

// Loads modules through LoadedModule and checks both outcomes. loadError turns a failed load into
// its message, an empty string meaning that no HostError came, and the LoadFailure cases search
// that text for the quoted path and the reason. The success test goes on to run the entry point
// through callModule and compares the row it returns.
std::string loadError(const std::string& path) {
  try {
    zel::host::LoadedModule module(path);
  } catch (const zel::host::HostError& e) {
    return e.what();
  }
  return "";
}

TEST(Loader, LoadsAPluginAndCallsItsEntryPoint) {
  const zel::host::LoadedModule module(FIXTURE_MODULE_PATH);
  ASSERT_NE(module.entry(), nullptr);
  EXPECT_EQ(module.path(), FIXTURE_MODULE_PATH);
  zel::host::ArrayPtr a = zel::host::makeDoubleScalar(0), b = zel::host::makeDoubleScalar(0);
  // This array holds raw pointers only, so a and b must stay in scope until callModule returns.
  const vxArray* inputs[] = {a.get(), b.get()};
  const zel::host::CallOutcome outcome = zel::host::callModule(module.entry(), 1, inputs);
  ASSERT_FALSE(outcome.error);
  const std::span<const double> row = zel::host::doublesOf(outcome.output.get());
  EXPECT_EQ(std::vector<double>(row.begin(), row.end()), (std::vector<double>{1.0, 2.0}));
}

struct FailureCase {
  const char* name;
  std::string path;
  const char* reason;  // what the text must say besides the file's name
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailure, NamesTheFileAndTheReason) {
  const std::string message = loadError(GetParam().path);
  // A load that wrongly succeeds gives an empty message, which fails here because the quoted path
  // is not found.
  EXPECT_NE(message.find("'" + GetParam().path + "'"), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
}

// Runs while the parameter list is built, so the file exists before the first test starts.
std::string textFile() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "not_a_module.zelmod";
  // The temporary ofstream dies at the end of this statement, which flushes and closes the file
  // before its path is handed out.
  std::ofstream(path) << "plain text, no library\n";
  return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailure,
    testing::Values(FailureCase{"Missing", "/nonexistent/dir/lotpick.zelmod", "cannot load"},
                    FailureCase{"NotALibrary", textFile(), "cannot load"},
                    FailureCase{"NoEntryPoint", HOST_LIBRARY_PATH, "no entry point zelFunction"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
