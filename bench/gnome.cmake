# SPDX-License-Identifier: MIT
# The GNOME extension's wallpaper on a nested gnome-shell against --wallpaper under sway, at
# 1280 x 720 a monitor: frames per second, CPU per monitor-frame, memory of vesk's processes
# for one and two monitors, the shell's own growth. Runs as root (both run as vesk-hosts).
vesk_add_program_bench(gnome_bench vesk_e2e_gnome)
if(TARGET gnome_bench)
  add_dependencies(gnome_bench gnome_extension_schema)
endif()
