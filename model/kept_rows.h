#pragma once

namespace model {

// Which rows a load keeps. A run prints only the zone rows: the rows of the other sections are
// then read but not kept (their lists are left absent), and a number out of range in them still
// fails the load, where and as it would have.
enum class KeptRows : bool { kAll, kZoneOnly };

}  // namespace model
