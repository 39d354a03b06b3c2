# Writes the build-time stamp: one small C++ source that hands the build's local date and time
# (year-month-day "T" hours:minutes:seconds, no zone) to BuildInfo. Run as a script at build time:
#
#   cmake -DOUTPUT=stamp.cpp [-DFIXED=2027-01-02T16:07:00] [-DINPUTS_FILE=inputs.txt] -P build_stamp.cmake
#
# The time comes from, first success wins: FIXED (a text given to the build); the environment's
# SOURCE_DATE_EPOCH (reproducible builds: the same sources give the same program); the clock.
# With the clock, an existing stamp is kept while none of the files listed in INPUTS_FILE (one a
# line: the libraries and sources the programs are made of) is newer than it, so a build with nothing to do stays one with nothing to
# do. The file is written only when its text changes, so an unchanged stamp compiles nothing.
if(NOT OUTPUT)
  message(FATAL_ERROR "build_stamp.cmake: OUTPUT not given")
endif()

set(source "")
if(FIXED)
  if(NOT FIXED MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
    message(FATAL_ERROR "build_stamp.cmake: the build time \"${FIXED}\" is not YYYY-MM-DDTHH:MM:SS")
  endif()
  set(stamp "${FIXED}")
  set(source "given")
elseif(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "build_stamp.cmake: SOURCE_DATE_EPOCH=\"$ENV{SOURCE_DATE_EPOCH}\" is not a number of seconds")
  endif()
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself in place of the clock.
  string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S")
  set(source "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")
else()
  set(source "clock")
  if(EXISTS "${OUTPUT}")
    file(STRINGS "${OUTPUT}" previous REGEX "^// from: clock$")
    if(previous)
      set(INPUTS "")
      if(INPUTS_FILE AND EXISTS "${INPUTS_FILE}")
        file(STRINGS "${INPUTS_FILE}" INPUTS)
      endif()
      set(stale FALSE)
      foreach(input IN LISTS INPUTS)
        if(EXISTS "${input}" AND "${input}" IS_NEWER_THAN "${OUTPUT}")
          set(stale TRUE)
          break()
        endif()
      endforeach()
      if(NOT stale)
        return()
      endif()
    endif()
  endif()
  string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S")
endif()

set(text "// Generated at build time; do not edit.
// from: ${source}
namespace quorl {
bool stampBuildTime(const char* buildTimeText);  // core/build_info.h
}  // namespace quorl

namespace {
[[maybe_unused]] const bool stamped = quorl::stampBuildTime(\"${stamp}\");
}  // namespace
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
