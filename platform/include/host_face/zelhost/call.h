// How the host calls a module, and the stream library seen from the host's side.
#pragma once

#include <vx/array_api.h>
#include <zelhost/arrays.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>

namespace zel::host {

// The calling signature of a module's entry point.
using EntryPoint = void (*)(int outputCount, vxArray* outputs[], int inputCount,
                            const vxArray* inputs[]);

// Counts of one call, kept by the host at no cost to the call.
struct CallStats {
  std::size_t scratchBlocks = 0;  // vxCalloc blocks handed out
  std::size_t scratchBytes = 0;
  std::uint32_t findCalls = 0;
  std::uint32_t derefCalls = 0;
  std::uint32_t fills = 0;     // pqRandu and randuFcn calls
  std::uint64_t variates = 0;  // variates delivered by those fills
};

struct CallOutcome {
  ArrayPtr output;           // what the module left in output slot 0, or null
  std::exception_ptr error;  // the error that left the call, or null when it returned
  CallStats stats;
};

// Runs one call of a module: slot 0 exists whatever the output count. Whatever happens, the
// call's scratch blocks and the arrays it created (but the one in slot 0) are reclaimed before
// this returns. Errors are handed back, not thrown.
//
// A call's slot 0 must be null or hold an array that the call created: anything else is handed
// back as a HostError. Calls do not nest: starting one while another runs raises a HostError.
// The host is single-threaded: a call (or any function that changes the host's streams or
// observer) made from a second thread while a call runs is refused with a HostError that says
// so, before it touches anything; the running call goes on unharmed and the host stays usable.
CallOutcome callModule(EntryPoint entry, int outputCount, std::span<const vxArray* const> inputs);

// Runs `body` as if it were a module call (vxCalloc works, the counts are kept, scratch and every
// array created are reclaimed afterwards; `output` stays null), under callModule's rules on
// nesting and threads. For tests of module code below the entry point.
CallOutcome runAsCall(const std::function<void()>& body);

// Frees the scratch memory kept for the next call (nothing while a call runs) and the storage kept
// from freed arrays.
//
// A call's scratch blocks are kept when it ends and handed, zero-filled again, to the next call
// that asks for blocks of about their sizes, so that repeated calls reuse warm memory instead of
// having the system map and fault in fresh pages each time. What the last call used stays held
// until the next call ends or this is called.
//
// Likewise the storage of the last large arrays freed (2 MiB and more; the two most recent, up to
// 512 MiB) is kept for the next large arrays made, on any thread, until this is called.
void releaseScratchMemory();

// Scratch blocks that are currently allocated; 0 whenever no call is running.
std::size_t liveScratchBlocks();

}  // namespace zel::host
