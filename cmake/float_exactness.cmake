# Float arithmetic exactly as written, for every target whose results are
# part of the file: no fused multiply-add, no fast-math, and SSE2 rather than
# the x87 stack on 32-bit x86. Linked PUBLIC by float_math and synth, so
# their tests and the reference transcription get the same flags.
add_library(float_exactness INTERFACE)
# Without -ffp-contract=off GCC fuses on aarch64 or with -march flags and the
# track's bytes change.
target_compile_options(float_exactness INTERFACE -ffp-contract=off -fno-fast-math)
# 32-bit x86 would evaluate float arithmetic in extended precision and write
# another file (float_math/float_eval.h stops any build that still does).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86|AMD64|x86_64)$")
  target_compile_options(float_exactness INTERFACE -msse2 -mfpmath=sse)
endif()
