#pragma once

// The system's side of running out of memory, used by the common part in memory.cpp.

namespace platform {

// Holds back some address space while the run goes well...
void HoldReserve();
// ...and gives it up when memory runs out, so that the report of it can still be written.
void DropReserve();

}  // namespace platform
