# Where an installation puts the program (GNUInstallDirs below the prefix):
#   PREFIX/lib/corvan/          corvan, corvan-admin, corvan-stress: the program
#                               folder, with the links Data.mdb and UserDefault.ini
#                               into the site folder
#   PREFIX/bin/                 links to the executables
#   PREFIX/share/...            man pages, desktop entries, icons, metainfo
#   /var/lib/corvan/            the site folder (group corvan, setgid, group-
#                               writable), made by the package's postinst
# The program finds its database and settings beside its real executable, so
# the links keep that rule for a read-only /usr. Included by every folder that
# installs something (GNUInstallDirs sets some of its paths per folder).
include(GNUInstallDirs)

set(CORVAN_INSTALL_PROGRAMDIR "lib/corvan" CACHE STRING "Program folder below the installation prefix")
set(CORVAN_SITE_DIR "/var/lib/corvan" CACHE PATH "Site folder that holds the database and the settings")
set(CORVAN_SITE_GROUP "corvan" CACHE STRING "Group of the users of the site folder")

# Installs the executable `target` into the program folder, with a link to it
# in bin/.
function(corvan_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CORVAN_INSTALL_PROGRAMDIR})
  file(RELATIVE_PATH _up /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CORVAN_INSTALL_PROGRAMDIR})
  corvan_install_link(${CMAKE_INSTALL_BINDIR} ${target} ${_up}/${target})
endfunction()

# Makes the link `folder`/`name` -> `target` (`folder` below the prefix) at
# install time, also in a staging folder (DESTDIR, CPack).
function(corvan_install_link folder name target)
  install(CODE "
    set(_folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
    file(MAKE_DIRECTORY \"\${_folder}\")
    message(STATUS \"Installing: \${_folder}/${name} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${_folder}/${name}\" SYMBOLIC)
  ")
endfunction()
