cmake_minimum_required(VERSION 3.20)
# The build's version: VERSION, then the commit ("+g" and its first seven
# hex digits) and "+dirty" when the tree differs from it, e.g.
# 4.2.0+g1a2b3c4. Run as a script at every build, not once at configuration,
# so that a new commit or an edit shows without a fresh configuration; the
# files are rewritten only when the version changed, so an unchanged build
# recompiles nothing.
#
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... [-DRC_TEMPLATE=...] -P build_version.cmake
#
# Writes OUT_DIR/updater_build.h (UPDATER_BUILD), OUT_DIR/build_version.txt
# (the version alone, for the package and its checks) and, with RC_TEMPLATE,
# OUT_DIR/version.rc. Outside a git checkout the version says "+nogit".
file(STRINGS ${SOURCE_DIR}/VERSION UPDATER_RELEASE LIMIT_COUNT 1)
if(NOT UPDATER_RELEASE MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION is '${UPDATER_RELEASE}', not three numbers such as 4.2.0")
endif()
set(UPDATER_RELEASE_MAJOR ${CMAKE_MATCH_1})
set(UPDATER_RELEASE_MINOR ${CMAKE_MATCH_2})
set(UPDATER_RELEASE_PATCH ${CMAKE_MATCH_3})

execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=7 HEAD OUTPUT_VARIABLE commit
                RESULT_VARIABLE no_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(no_commit)
  set(UPDATER_BUILD "${UPDATER_RELEASE}+nogit")
else()
  # Untracked files count: the build takes every source file of a folder.
  execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain OUTPUT_VARIABLE changes
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(UPDATER_BUILD "${UPDATER_RELEASE}+g${commit}")
  if(NOT changes STREQUAL "")
    string(APPEND UPDATER_BUILD "+dirty")
  endif()
endif()

file(CONFIGURE OUTPUT ${OUT_DIR}/updater_build.h
     CONTENT "// Made by cmake/build_version.cmake at every build.\n#pragma once\n#define UPDATER_BUILD \"@UPDATER_BUILD@\"\n"
     @ONLY)
file(CONFIGURE OUTPUT ${OUT_DIR}/build_version.txt CONTENT "@UPDATER_BUILD@\n" @ONLY)
if(RC_TEMPLATE)
  configure_file(${RC_TEMPLATE} ${OUT_DIR}/version.rc @ONLY)
endif()
