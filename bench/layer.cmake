# SPDX-License-Identifier: MIT
# The Wayland wallpaper under sway against hosted X11 mode, at 1280 x 720 on
# each of two outputs: frames per second (DAMAGE on sway's output windows), CPU
# time, peak memory, and the CPU a folder's picture change costs. It starts its own Xvfb screens and sway through the
# end-to-end harness.
vesk_add_program_bench(layer_bench vesk_e2e_sway)
if(TARGET layer_bench)
  target_link_libraries(layer_bench PRIVATE JPEG::JPEG) # the folder's photos
endif()
