// The echo patch's node numbers as the echo program carries them, each once:
// echo.hpp makes the global names from them. echo_renumbered's header is
// made from this one by the build, every number three higher.
#pragma once

#define ECHO_COUNTER_NODE 1
#define ECHO_RAMP_NODE 5
#define ECHO_FIRST_NODE 24
#define ECHO_SECOND_NODE 42

#define ECHO_FIRST_CLOSURE_NODE 25
#define ECHO_SECOND_CLOSURE_NODE 43

#define ECHO_COUNTER_AS_FLOAT_NODE 2
#define ECHO_RAMP_FUNCTION_NODE 6
#define ECHO_FIRST_CONSTRUCTOR_NODE 12
#define ECHO_FIRST_APPLY_NODE 21
#define ECHO_FIRST_BODY_NODE 22
#define ECHO_SECOND_CONSTRUCTOR_NODE 28
#define ECHO_SECOND_APPLY_NODE 37
#define ECHO_SECOND_BODY_NODE 38
