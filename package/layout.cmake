# Where the install puts the programs and their data, read by hosts/ (the
# data-file search compiles the data folder in) and by package/ (the
# install rules).
#
# A plain install (cmake --install, any prefix) puts the programs in bin/,
# on a normal PATH, and the data in share/drel. DREL_DEBIAN_PACKAGE lays the
# tree out as Debian keeps games (Policy 11.11): the programs in
# PREFIX/games, the data in PREFIX/share/games/drel; and it builds with the
# flags of dpkg-buildflags (hardening, reproducible file paths).
include(GNUInstallDirs)

option(DREL_DEBIAN_PACKAGE "Lay out and build the install tree as the Debian package (games/, share/games/drel)" OFF)
if(DREL_DEBIAN_PACKAGE)
  set(DREL_INSTALL_BINDIR games)
  set(DREL_INSTALL_DATADIR ${CMAKE_INSTALL_DATAROOTDIR}/games/drel)
else()
  set(DREL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(DREL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/drel)
endif()
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE ${DREL_INSTALL_${dir}})
    set(DREL_INSTALL_FULL_${dir} ${DREL_INSTALL_${dir}})
  else()
    set(DREL_INSTALL_FULL_${dir} ${CMAKE_INSTALL_PREFIX}/${DREL_INSTALL_${dir}})
  endif()
endforeach()
# The data folder as found from the programs' own folder (../share/drel),
# which holds wherever the install tree is put.
file(RELATIVE_PATH DREL_DATA_FROM_BIN ${DREL_INSTALL_FULL_BINDIR} ${DREL_INSTALL_FULL_DATADIR})

# The package's compiler and linker flags are Debian's, with every hardening
# feature (bindnow too). They are asked for in the source folder, so that
# -ffile-prefix-map turns its paths into "."; the build folder's own paths
# (generated sources) become "build", so two builds in different folders
# give the same bytes.
if(DREL_DEBIAN_PACKAGE)
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE debian_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "DREL_DEBIAN_PACKAGE needs dpkg-buildflags (the dpkg-dev package)")
    endif()
  endforeach()
  set(build_folder_map "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
  string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS} ${build_folder_map}")
  string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS} ${build_folder_map}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
endif()
