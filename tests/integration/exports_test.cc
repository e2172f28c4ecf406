// The plug-in's dynamic interface: zelFunction, under its plain name, and nothing else.
#include "tests/support/plugin_call.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <zelhost/module_loader.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which the export test checks for before it
// parses anything.
std::vector<char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes out instead of casting the pointer, since an offset in the image need not be
// aligned for T.
template <class T>
T at(const std::vector<char>& image, std::size_t offset) {
  T value;
  EXPECT_LE(offset + sizeof(T), image.size());
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

struct Symbol {
  std::string name;
  unsigned char type;
};

// The symbols that the library defines and exports: global or weak, in .dynsym, not undefined.
std::vector<Symbol> exportedSymbols(const std::vector<char>& image) {
  const auto header = at<Elf64_Ehdr>(image, 0);
  EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  std::vector<Symbol> symbols;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    // Steps by the entry size that the header states: with entries of 64 bytes, section 3 starts
    // 192 bytes past e_shoff.
    const auto section = at<Elf64_Shdr>(image, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section with its names; st_name is an offset
    // into that section.
    const auto strings =
        at<Elf64_Shdr>(image, header.e_shoff + section.sh_link * header.e_shentsize);
    for (std::size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
      const auto symbol = at<Elf64_Sym>(image, section.sh_offset + s * sizeof(Elf64_Sym));
      const unsigned char binding = ELF64_ST_BIND(symbol.st_info);
      const bool exported =
          binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
      // Undefined entries are imports; the null symbol at index 0 is dropped here too.
      if (symbol.st_shndx == SHN_UNDEF || !exported) continue;
      symbols.push_back({std::string(image.data() + strings.sh_offset + symbol.st_name),
                         static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info))});
    }
  }
  return symbols;
}

TEST(PluginExports, OnlyZelFunctionIsExported) {
  const std::vector<char> image = readFile(LOTPICK_PLUGIN_PATH);
  ASSERT_FALSE(image.empty()) << LOTPICK_PLUGIN_PATH;
  const std::vector<Symbol> symbols = exportedSymbols(image);
  std::vector<std::string> names;
  for (const Symbol& symbol : symbols) names.push_back(symbol.name);
  // Compares the whole list, so an extra export, a missing one or a mangled name fails, and the
  // failure prints the names found.
  EXPECT_EQ(names, std::vector<std::string>{"zelFunction"});
  // Fatal, because the next check indexes the first symbol.
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].type, STT_FUNC);
}

TEST(PluginExports, HostFindsTheEntryPointByItsPlainName) {
  EXPECT_EQ(plugin_test::plugin().path(), LOTPICK_PLUGIN_PATH);
  EXPECT_NE(plugin_test::plugin().entry(), nullptr);
}

}  // namespace
