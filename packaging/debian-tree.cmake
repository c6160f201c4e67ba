# Run by CPack once the package's tree is staged (under /usr), to lay it out
# as Debian keeps a game: the programs in /usr/games (and the screensaver
# daemon's link pointing there), the manual pages gzipped (-9 -n: the
# smallest, and no time stamp).
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${usr}/bin")
    message(FATAL_ERROR "the package's tree has no ${usr}/bin")
endif()

file(MAKE_DIRECTORY "${usr}/games")
file(GLOB programs "${usr}/bin/*")
foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    file(RENAME "${program}" "${usr}/games/${name}")
endforeach()
file(REMOVE_RECURSE "${usr}/bin")
set(link "${usr}/libexec/xscreensaver/sparkshow")
if(IS_SYMLINK "${link}")
    file(REMOVE "${link}")
    file(CREATE_LINK ../../games/sparkshow "${link}" SYMBOLIC)
endif()

find_program(gzip_program gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${usr}/share/man/*")
list(FILTER staged INCLUDE REGEX "/man[1-9]/[^/]+[.][1-9]$")
foreach(page IN LISTS staged)
    execute_process(COMMAND "${gzip_program}" -9 -n -f "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot gzip ${page}")
    endif()
endforeach()
