# Fails the build unless the engine configuration sets the secret on line SECRET_LINE alone, with an empty value:
# the unpacking code writes the current secret right after "rpc-secret=" on that line, counting lines by their
# line feeds. A second "rpc-secret=" line would override ours in the engine.
# Usage: cmake -DCONFIG=<morvel.conf> -DSECRET_LINE=<n> -P check_engine_config.cmake
file(READ "${CONFIG}" text)
string(LENGTH "${text}" length)
set(start 0)
set(line 1)
set(secretLines "")
set(emptyValue FALSE)
while(start LESS length)
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
        string(LENGTH "${rest}" end)
    endif()
    string(SUBSTRING "${rest}" 0 ${end} content)
    if(content MATCHES "^rpc-secret=")
        list(APPEND secretLines ${line})
        if(line EQUAL SECRET_LINE AND content MATCHES "^rpc-secret=\r?$")
            set(emptyValue TRUE)
        endif()
    endif()
    math(EXPR start "${start} + ${end} + 1")
    math(EXPR line "${line} + 1")
endwhile()
if(NOT secretLines STREQUAL "${SECRET_LINE}" OR NOT emptyValue)
    message(FATAL_ERROR "${CONFIG}: line ${SECRET_LINE} must be \"rpc-secret=\" with no value, and no other line may "
                        "set the secret (found on line(s): ${secretLines}). Keep the configuration's layout, or move "
                        "MORVEL_ENGINE_CONFIG_SECRET_LINE in app/CMakeLists.txt with it.")
endif()
