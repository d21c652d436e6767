// The global names of the echo patch as the echo program carries them:
// echo.hpp declares the patch under these macros, so that one source builds
// echo and, with renumbered.hpp in place of this header, echo_renumbered.
#pragma once

// The buffers' nodes, which the stop report prints, and their names.
#define ECHO_COUNTER_NODE 1
#define ECHO_RAMP_NODE 5
#define ECHO_FIRST_NODE 24
#define ECHO_SECOND_NODE 42

#define ECHO_COUNTER_BUFFER kav_buffval_1
#define ECHO_RAMP_BUFFER kav_buffval_5
#define ECHO_FIRST_BUFFER kav_buffval_24
#define ECHO_SECOND_BUFFER kav_buffval_42

#define ECHO_FIRST_CLOSURE closurevar_25
#define ECHO_SECOND_CLOSURE closurevar_43

#define ECHO_COUNTER_AS_FLOAT kav_fun_2
#define ECHO_RAMP kav_fun_6
#define ECHO_FIRST_CONSTRUCTOR kav_fun_12
#define ECHO_FIRST_APPLY kav_fun_21
#define ECHO_FIRST_BODY kav_fun_22
#define ECHO_SECOND_CONSTRUCTOR kav_fun_28
#define ECHO_SECOND_APPLY kav_fun_37
#define ECHO_SECOND_BODY kav_fun_38
