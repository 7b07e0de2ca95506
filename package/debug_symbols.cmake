# The Debian package's debugging symbols, as Debian's tools make them: each
# program is split into a stripped copy for the package (no .comment, a
# link to its symbols) and its symbols in usr/lib/debug/.build-id/XX/REST.debug;
# the symbols go into drel-dbgsym_VERSION_ARCH.ddeb.
#
#   cmake -DMODE=split -DPROGRAM=FILE -DSTRIPPED=FILE -DDEBUG_ROOT=DIR -P debug_symbols.cmake
#   cmake -DMODE=package -DDEBUG_ROOT=DIR -DOUT=FILE.ddeb -DPACKAGE=drel -DVERSION=V -DARCH=A
#         -DMAINTAINER=M -DSOURCE_DIR=DIR -P debug_symbols.cmake
#
# The package's file times are the last commit's (SOURCE_DATE_EPOCH), so that
# the same sources give the same bytes.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${output}")
  endif()
endfunction()

if(MODE STREQUAL "split")
  execute_process(COMMAND env LC_ALL=C readelf -n ${PROGRAM} OUTPUT_VARIABLE notes RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${PROGRAM} has no build ID")
  endif()
  set(id_start ${CMAKE_MATCH_1})
  set(id_rest ${CMAKE_MATCH_2})
  # The symbols of the program's previous build go.
  if(EXISTS ${STRIPPED}.build-id)
    file(STRINGS ${STRIPPED}.build-id old_id LIMIT_COUNT 1)
    if(old_id MATCHES "^([0-9a-f][0-9a-f])([0-9a-f]+)$")
      file(REMOVE ${DEBUG_ROOT}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    endif()
  endif()
  set(CMAKE_MATCH_1 ${id_start})
  set(CMAKE_MATCH_2 ${id_rest})
  set(debug_dir ${DEBUG_ROOT}/usr/lib/debug/.build-id/${CMAKE_MATCH_1})
  set(debug_file ${debug_dir}/${CMAKE_MATCH_2}.debug)
  file(MAKE_DIRECTORY ${debug_dir})
  run(objcopy --only-keep-debug --compress-debug-sections ${PROGRAM} ${debug_file})
  run(chmod 644 ${debug_file})
  run(objcopy --strip-unneeded --remove-section=.comment --remove-section=.note
              --add-gnu-debuglink=${debug_file} ${PROGRAM} ${STRIPPED})
  file(WRITE ${STRIPPED}.build-id "${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
  return()
endif()

if(NOT MODE STREQUAL "package")
  message(FATAL_ERROR "MODE is split or package")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()

file(GLOB_RECURSE debug_files RELATIVE ${DEBUG_ROOT} ${DEBUG_ROOT}/usr/lib/debug/*.debug)
list(SORT debug_files)
set(build_ids)
set(md5sums)
set(size 0)
foreach(file ${debug_files})
  string(REGEX REPLACE "^usr/lib/debug/.build-id/([0-9a-f]+)/([0-9a-f]+)\\.debug$" "\\1\\2" id ${file})
  list(APPEND build_ids ${id})
  file(MD5 ${DEBUG_ROOT}/${file} md5)
  string(APPEND md5sums "${md5}  ${file}\n")
  file(SIZE ${DEBUG_ROOT}/${file} bytes)
  math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
list(JOIN build_ids " " build_ids)

# The package's documentation folder is the main package's, as for every
# debug symbol package.
file(MAKE_DIRECTORY ${DEBUG_ROOT}/usr/share/doc ${DEBUG_ROOT}/DEBIAN)
file(REMOVE ${DEBUG_ROOT}/usr/share/doc/${PACKAGE}-dbgsym)
file(CREATE_LINK ${PACKAGE} ${DEBUG_ROOT}/usr/share/doc/${PACKAGE}-dbgsym SYMBOLIC)
file(WRITE ${DEBUG_ROOT}/DEBIAN/control
"Package: ${PACKAGE}-dbgsym
Source: ${PACKAGE}
Version: ${VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${ARCH}
Maintainer: ${MAINTAINER}
Installed-Size: ${size}
Depends: ${PACKAGE} (= ${VERSION})
Section: debug
Priority: optional
Description: debug symbols for ${PACKAGE}
Build-Ids: ${build_ids}
")
file(WRITE ${DEBUG_ROOT}/DEBIAN/md5sums "${md5sums}")
run(chmod -R u=rwX,go=rX ${DEBUG_ROOT})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  run(find ${DEBUG_ROOT} -exec touch --no-dereference -d @$ENV{SOURCE_DATE_EPOCH} {} +)
endif()
run(dpkg-deb --root-owner-group -Zxz --build ${DEBUG_ROOT} ${OUT})
