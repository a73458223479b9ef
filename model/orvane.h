#pragma once

#include <optional>

#include "model/text_list.h"
#include "model/value_list.h"

namespace model {

// The shape every section of the configuration shares: its column keys and its rows. Each list
// is absent or present.
struct Section {
  std::optional<TextList> Keys;
  std::optional<ValueList> Rows;
};

// The eight sections are distinct types of the same shape; their names show in mismatch reports.
struct Device : Section {};
struct Zone : Section {};
struct ZoneGroup : Section {};
struct Input : Section {};
struct Output : Section {};
struct Reader : Section {};
struct Channel : Section {};
struct AccessGroup : Section {};

// The configuration record of a security installation.
struct Orvane {
  model::Device Device;
  model::Zone Zone;
  model::ZoneGroup ZoneGroup;
  model::Input Input;
  model::Output Output;
  model::Reader Reader;
  model::Channel Channel;
  model::AccessGroup AccessGroup;
};

}  // namespace model
