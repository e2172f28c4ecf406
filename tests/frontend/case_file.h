// A table of cases in tests/cases/ (its header says the format), read for a C++ runner: comment
// lines start with #, the first other line names the columns, each further line is one case of
// tab-separated fields.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lotpick::testing {

// A case's fields by column name.
using CaseFields = std::map<std::string, std::string>;

// `text` cut at each `separator`, keeping empty parts (a trailing one too).
inline std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    parts.push_back(part);
  }
  if (!text.empty() && text.back() == separator) {
    parts.emplace_back();
  }
  return parts;
}

inline std::vector<CaseFields> readCaseFile(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> columns;
  std::vector<CaseFields> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = splitAt(line, '\t');
    if (columns.empty()) {
      columns = fields;
      continue;
    }
    CaseFields c;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      c[columns[i]] = i < fields.size() ? fields[i] : "";
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The outcome of the front end `front` in an outcome field: its first outcome, or the one after
// "front=" among the rest (separated by commas).
inline std::string outcomeFor(const std::string& field, const std::string& front) {
  const std::vector<std::string> outcomes = splitAt(field, ',');
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    if (outcomes[i].starts_with(front + "=")) {
      return outcomes[i].substr(front.size() + 1);
    }
  }
  return outcomes.empty() ? "" : outcomes[0];
}

}  // namespace lotpick::testing
