# Makes IMAGE, the disc image of the medium folder MEDIUM, with XORRISOFS: ISO 9660 with
# Rock Ridge (-r: everything readable, programs runnable, nothing writable, owned by root)
# and Joliet, and beside the medium's files a SHA256SUMS of them all (`sha256sum -c
# SHA256SUMS` in the mounted image checks it).
#
# The image depends on the medium's content alone: two runs over the same files give the
# same bytes, whenever and from whatever folder they run, whatever time stamps, owners or
# write bits the files have. Every time stamp in it is EPOCH (seconds since 1970, UTC), or
# the number in the file EPOCH_FILE (see epoch.cmake).
#
# The tool always greets on stderr, so what it says is shown only when it fails; a failed
# run leaves no image behind.
cmake_minimum_required(VERSION 3.25)
file(REAL_PATH "${MEDIUM}" MEDIUM)
file(REAL_PATH "${IMAGE}" IMAGE)

if(EPOCH_FILE)
  file(STRINGS "${EPOCH_FILE}" EPOCH LIMIT_COUNT 1)
endif()
if(NOT EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the image's time is '${EPOCH}', not a count of seconds")
endif()
# string(TIMESTAMP) and xorriso both take their "now" from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
set(ENV{TZ} UTC)
string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)

# SHA256SUMS: one line per file, in byte order of the paths, as sha256sum writes them.
set(sums "${IMAGE}.SHA256SUMS")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${MEDIUM}" "${MEDIUM}/*")
list(SORT files)
if("SHA256SUMS" IN_LIST files)
  message(FATAL_ERROR "${MEDIUM} holds a file SHA256SUMS of its own; the image has one")
endif()
set(lines "")
foreach(name IN LISTS files)
  file(SHA256 "${MEDIUM}/${name}" hash)
  string(APPEND lines "${hash}  ${name}\n")
endforeach()
file(WRITE "${sums}" "${lines}")

file(REMOVE "${IMAGE}")
execute_process(
  COMMAND "${XORRISOFS}" -quiet -r -J -V VARENTIS
          --modification-date=${stamp}00 --set_all_file_dates ${stamp}00
          -graft-points -o "${IMAGE}" "/=${MEDIUM}" "/SHA256SUMS=${sums}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
file(REMOVE "${sums}")
if(NOT result EQUAL 0)
  file(REMOVE "${IMAGE}")
  message(FATAL_ERROR "xorrisofs could not make ${IMAGE} (${result}):\n${said}")
endif()
