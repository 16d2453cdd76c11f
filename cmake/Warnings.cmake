# Warnings. Every target gets -Wall -Wextra; the library's layers and the tools also get the
# conversion and shadowing warnings (tests and benchmarks convert freely in their fixtures).
# -Werror is an option so that a newer compiler's new warning does not stop a user's build; CI turns
# it on (scripts/test.sh).
option(QV_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(QV_WERROR)
    add_compile_options(-Werror)
endif()

function(qv_strict_warnings)
    foreach(target ${ARGN})
        target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion -Wshadow)
    endforeach()
endfunction()
