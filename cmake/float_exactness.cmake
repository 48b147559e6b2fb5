# Float arithmetic exactly as written, for every target whose results are
# part of the file: no fused multiply-add, no fast-math, and SSE2 rather than
# the x87 stack on 32-bit x86. Linked PUBLIC by float_math and synth, so
# their tests and the reference transcription get the same flags.
add_library(float_exactness INTERFACE)

# The float functions are proven to give the same results with multiply-adds
# fused (their rounding tests allow for it), and a check builds them so:
# FLOAT_MATH_FP_CONTRACT=fast lets the compiler fuse inside float_math's own
# code, the targets whose FLOAT_MATH_OWN_CODE property is set. Everything
# else, the voices above all, is always built with contraction off.
set(FLOAT_MATH_FP_CONTRACT off CACHE STRING "Floating-point contraction inside the float functions only: off, or fast to check that fused multiply-adds give the same results")
set_property(CACHE FLOAT_MATH_FP_CONTRACT PROPERTY STRINGS off fast)
if(NOT FLOAT_MATH_FP_CONTRACT MATCHES "^(off|fast)$")
  message(FATAL_ERROR "FLOAT_MATH_FP_CONTRACT is \"${FLOAT_MATH_FP_CONTRACT}\"; it takes off or fast")
endif()

# Without -ffp-contract=off GCC fuses on aarch64 or with -march flags and the
# track's bytes change.
target_compile_options(float_exactness INTERFACE
  -ffp-contract=$<IF:$<BOOL:$<TARGET_PROPERTY:FLOAT_MATH_OWN_CODE>>,${FLOAT_MATH_FP_CONTRACT},off>
  -fno-fast-math)
# 32-bit x86 would evaluate float arithmetic in extended precision and write
# another file (float_math/float_eval.h stops any build that still does).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86|AMD64|x86_64)$")
  target_compile_options(float_exactness INTERFACE -msse2 -mfpmath=sse)
endif()
