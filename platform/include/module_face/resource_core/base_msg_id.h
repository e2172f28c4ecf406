// A message of a message catalog: names one entry (identifier and text) of the catalog.
#pragma once

namespace resource_core {

struct CatalogEntry {
  const char* identifier;  // "component:Name"
  const char* text;        // what went wrong and what to change, in plain words
};

class BaseMsgID {
 public:
  BaseMsgID(const BaseMsgID&) = default;
  BaseMsgID& operator=(const BaseMsgID&) = default;
  virtual ~BaseMsgID();

  [[nodiscard]] const char* identifier() const noexcept { return entry_->identifier; }
  [[nodiscard]] const char* text() const noexcept { return entry_->text; }

 protected:
  explicit BaseMsgID(const CatalogEntry& entry) noexcept : entry_(&entry) {}

 private:
  const CatalogEntry* entry_;  // a static entry of the catalog; never null
};

}  // namespace resource_core
