# Warning flags shared by every target of the project.
function(morvel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic
                                             $<$<CXX_COMPILER_ID:GNU>:-Wsuggest-override>)
    if(MORVEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
