# Code for each vector level the program dispatches between at run time
# (float_math/simd_level.h). add_simd_variants(target source...) compiles each
# source once per level of this target processor, with that level's flags and
# SIMD_LEVEL defined to its name (sse2, avx2, avx512, neon or generic) and
# SIMD_LANES to its float lanes; the source puts its code in
# namespace SIMD_LEVEL, and a dispatcher picks one by chosen_simd_level().
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SIMD_LEVELS sse2 avx2 avx512)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SIMD_LEVELS neon)
else()
  set(SIMD_LEVELS generic)
endif()
set(SIMD_FLAGS_sse2 "")
set(SIMD_FLAGS_avx2 -mavx2 -mfma)
set(SIMD_FLAGS_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma)
set(SIMD_FLAGS_neon "")
set(SIMD_FLAGS_generic "")
set(SIMD_LANES_sse2 4)
set(SIMD_LANES_avx2 8)
set(SIMD_LANES_avx512 16)
set(SIMD_LANES_neon 4)
set(SIMD_LANES_generic 1)

function(add_simd_variants target)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(path ${source} ABSOLUTE)
    foreach(level IN LISTS SIMD_LEVELS)
      set(variant ${CMAKE_CURRENT_BINARY_DIR}/simd/${name}_${level}.cpp)
      file(GENERATE OUTPUT ${variant} CONTENT "#include \"${path}\"\n")
      target_sources(${target} PRIVATE ${variant})
      set_source_files_properties(${variant} TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS "${SIMD_FLAGS_${level}}"
        COMPILE_DEFINITIONS "SIMD_LEVEL=${level};SIMD_LANES=${SIMD_LANES_${level}}")
    endforeach()
  endforeach()
endfunction()
