# Makes IMAGE, the disc image of the medium folder MEDIUM, with XORRISOFS: ISO 9660 with
# Rock Ridge (-r: everything readable, programs runnable, nothing writable, owned by root)
# and Joliet. The tool always greets on stderr, so what it says is shown only when it fails;
# a failed run leaves no image behind.
file(REMOVE "${IMAGE}")
execute_process(
  COMMAND "${XORRISOFS}" -quiet -r -J -V VARENTIS -o "${IMAGE}" "${MEDIUM}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "xorrisofs could not make ${IMAGE} (${result}):\n${said}")
endif()
