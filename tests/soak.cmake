# SPDX-License-Identifier: MIT
# Soak run: the real program under a private Xvfb with its drops falling, its
# resident memory sampled; fails on growth or a non-zero exit code. The short
# run is a CTest test; tools/soak.sh runs the long one.
if(TARGET vesk AND TARGET vesk_e2e_harness)
  add_executable(vesk_soak ${CMAKE_CURRENT_LIST_DIR}/soak/soak.cpp)
  target_link_libraries(vesk_soak PRIVATE vesk_e2e_harness)
  target_compile_definitions(vesk_soak PRIVATE VESK_PROGRAM="$<TARGET_FILE:vesk>")
  add_dependencies(vesk_soak vesk)
  if(TARGET default_picture)
    add_dependencies(vesk_soak default_picture)
  endif()
  # One minute, a sample every 5 s, growth judged from 20 s on. The program draws
  # with two llvmpipe threads (LP_NUM_THREADS), hence PROCESSORS 2.
  set(VESK_SOAK_BOUND_KIB 64)
  if(VESK_SANITIZE)
    # AddressSanitizer holds freed blocks in its quarantine (256 MiB by default).
    # The GL and window libraries allocate and free about 2.4 MB a frame under
    # llvmpipe, so it is full within seconds, and from then on the resident set
    # moves by about 2 MiB from sample to sample. The run still checks every
    # access the program makes.
    set(VESK_SOAK_BOUND_KIB 8192)
  endif()
  add_test(NAME soak_short
           COMMAND vesk_soak --duration 60 --interval 5 --from 20 --bound ${VESK_SOAK_BOUND_KIB})
  set_tests_properties(soak_short PROPERTIES TIMEOUT 180 LABELS "soak" PROCESSORS 2)
endif()
