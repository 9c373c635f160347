# Writes OUT, the time of the medium's disc image in seconds since 1970: SOURCE_DATE_EPOCH
# from the environment, else the time of the last commit of the source tree SOURCE
# (through GIT), else 0. OUT is rewritten only when the time changes, so the image is made
# again for a new commit, and not otherwise.
cmake_minimum_required(VERSION 3.25)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a count of seconds")
  endif()
else()
  set(epoch 0)
  if(GIT AND SOURCE)
    execute_process(COMMAND "${GIT}" -C "${SOURCE}" log -1 --format=%ct
      RESULT_VARIABLE result OUTPUT_VARIABLE committed ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0 AND committed MATCHES "^[0-9]+$")
      set(epoch ${committed})
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${epoch}\n")
