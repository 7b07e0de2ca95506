# Where the install puts the programs and their data, read by hosts/ (the
# data-file search compiles the data folder in), by package/ (the install
# rules) and by the install tests.
#
# The ordinary install directories decide: a plain install (any prefix)
# puts the programs in bin/, on a normal PATH, and the data in share/drel;
# Debian's games layout (Policy 11.11) is -DCMAKE_INSTALL_BINDIR=games
# -DCMAKE_INSTALL_DATADIR=share/games: the programs in PREFIX/games, the data
# in PREFIX/share/games/drel (debian/rules configures it so).
include(GNUInstallDirs)

set(DREL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(DREL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/drel)
set(DREL_INSTALL_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(DREL_INSTALL_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/drel)
# The data folder as found from the programs' own folder (../share/drel),
# which holds wherever the install tree is put.
file(RELATIVE_PATH DREL_DATA_FROM_BIN ${DREL_INSTALL_FULL_BINDIR} ${DREL_INSTALL_FULL_DATADIR})

# Folders the install makes are readable by everyone, whatever the umask of
# the build (files are 0644 and programs 0755 already).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The C++ run-time linked into the terminal programs: loading libstdc++ and
# binding its thousands of symbols is most of a terminal program's
# start-up. A distribution links the system's, for its security updates
# (debian/rules turns this off).
option(DREL_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc into the terminal programs" ON)
