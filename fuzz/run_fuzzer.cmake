# Runs a libFuzzer target for CTest.
#   MODE=run:    fuzz for SECONDS, seeded from SEEDS and SHARED_CORPUS (when it
#                exists); new inputs go to WORK_DIR/corpus, failures to WORK_DIR.
#   MODE=replay: run each file of CRASHERS once (README.md aside); skipped when
#                there is none.
# Slow inputs count as failures (-timeout), and memory is capped. Replayed
# inputs are not cut to the fuzzing length cap.
set(limits -rss_limit_mb=2048 -timeout=10)

if(MODE STREQUAL "run")
  file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
  set(corpora ${WORK_DIR}/corpus ${SEEDS})
  if(IS_DIRECTORY "${SHARED_CORPUS}")
    list(APPEND corpora ${SHARED_CORPUS})
  endif()
  # Only the bytes before the start of scan are read: one full-size section
  # and a few small ones fit in the length cap.
  execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1
                          -max_len=70000 -dict=${DICTIONARY} -artifact_prefix=${WORK_DIR}/
                          ${limits} ${corpora}
                  RESULT_VARIABLE status)
elseif(MODE STREQUAL "replay")
  file(GLOB inputs LIST_DIRECTORIES false ${CRASHERS}/*)
  list(FILTER inputs EXCLUDE REGEX "/README\\.md$")
  if(NOT inputs)
    message("No crashers to replay")
    return()
  endif()
  execute_process(COMMAND ${FUZZER} -runs=0 ${limits} ${inputs} RESULT_VARIABLE status)
else()
  message(FATAL_ERROR "MODE must be run or replay")
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed: ${status}")
endif()
