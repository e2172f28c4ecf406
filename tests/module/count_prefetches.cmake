# Fails unless the disassembly of PLUGIN holds at least LEAST prefetch instructions. Run as
#   cmake -DOBJDUMP=objdump -DPLUGIN=lotpick.zelmod -DLEAST=38 -P count_prefetches.cmake
# The look-ahead's line requests change no row, so nothing else notices when the compiler drops
# them; the draws of a big tree then wait on a miss at every group and take about twice as long.
foreach(required OBJDUMP PLUGIN LEAST)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "count_prefetches.cmake needs -D${required}=...")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${PLUGIN}
  OUTPUT_VARIABLE disassembly RESULT_VARIABLE status ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not disassemble ${PLUGIN}: ${problem}")
endif()
string(REGEX MATCHALL "\tprefetch[a-z0-9]* " found "${disassembly}")
list(LENGTH found count)
if(count LESS LEAST)
  message(FATAL_ERROR "${PLUGIN} holds ${count} prefetch instructions, fewer than the ${LEAST} "
    "that the draw loop's look-ahead writes: the compiler has dropped some of its line requests")
endif()
message(STATUS "${PLUGIN}: ${count} prefetch instructions (at least ${LEAST})")
