# SPDX-License-Identifier: MIT
# Hosted mode against stand-alone: frames per second and CPU time of the real
# program at 1280 x 720, counted through the X server's DAMAGE extension. It
# starts its own Xvfb screen through the end-to-end harness.
vesk_add_program_bench(hosted_bench vesk_e2e_harness)
