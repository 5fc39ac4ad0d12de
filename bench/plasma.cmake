# SPDX-License-Identifier: MIT
# The Plasma wallpaper on one and two 1280 x 720 screens of a nested Plasma against vesk's
# --wallpaper under sway in the same run: frames a second, vesk's CPU per frame, the extra CPU
# of plasmashell and kwin, the memory of vesk's processes. It installs the build into its
# session's directory as the Plasma tests do; only where those tests are built.
if(TARGET vesk_e2e_plasma_test)
  vesk_add_program_bench(plasma_bench vesk_e2e_sway)
  target_sources(plasma_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e/plasma.cpp)
  target_compile_definitions(plasma_bench PRIVATE VESK_E2E_BUILD_DIR="${CMAKE_BINARY_DIR}"
                             VESK_E2E_CMAKE="${CMAKE_COMMAND}")
  add_dependencies(plasma_bench veskplasma)
endif()
