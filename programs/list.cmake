# The programs, one call each (kav_program.cmake says what a call takes):
# programs/CMakeLists.txt builds them, and programs/names.cmake lists them
# for the scripts.
include(${CMAKE_CURRENT_LIST_DIR}/kav_program.cmake)

kav_program(silent SOURCE silent/patch.cpp)
kav_program(functions SOURCE functions/patch.cpp)
kav_program(variants SOURCE variants/patch.cpp)
kav_program(aggregates SOURCE aggregates/patch.cpp)
kav_program(cells SOURCE cells/patch.cpp STREAMING)
kav_program(echo SOURCE echo/patch.cpp STREAMING NUMBERING echo/numbering.hpp)
kav_program(echo_renumbered SAME_PATCH_AS echo NUMBERING echo/renumbered.hpp)
