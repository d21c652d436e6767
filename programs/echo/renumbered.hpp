// The global names of the echo patch as echo_renumbered carries them: those
// of numbering.hpp, every node number three higher.
#pragma once

// The buffers' nodes, which the stop report prints, and their names.
#define ECHO_COUNTER_NODE 4
#define ECHO_RAMP_NODE 8
#define ECHO_FIRST_NODE 27
#define ECHO_SECOND_NODE 45

#define ECHO_COUNTER_BUFFER kav_buffval_4
#define ECHO_RAMP_BUFFER kav_buffval_8
#define ECHO_FIRST_BUFFER kav_buffval_27
#define ECHO_SECOND_BUFFER kav_buffval_45

#define ECHO_FIRST_CLOSURE closurevar_28
#define ECHO_SECOND_CLOSURE closurevar_46

#define ECHO_COUNTER_AS_FLOAT kav_fun_5
#define ECHO_RAMP kav_fun_9
#define ECHO_FIRST_CONSTRUCTOR kav_fun_15
#define ECHO_FIRST_APPLY kav_fun_24
#define ECHO_FIRST_BODY kav_fun_25
#define ECHO_SECOND_CONSTRUCTOR kav_fun_31
#define ECHO_SECOND_APPLY kav_fun_40
#define ECHO_SECOND_BODY kav_fun_41
