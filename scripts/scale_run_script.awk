# Lays a scripted run's pointer moves, written for the 1024 x 768 screen, out for a smaller one:
# the moves made on the menus, the replay and the score sheet are scaled by `scale` (640 / 1024
# = 480 / 768 = 0.625 for 640 x 480), so that the clicks land on the same buttons. The moves
# made while the event plays (state 3, as each event's "# S.P" note names it) turn the rifle
# (0.2 degrees a count, whatever the screen's size) and are kept, so that the shots are the same.
# Usage: awk -v scale=0.625 -f scripts/scale_run_script.awk SCRIPT
$2 == "move" && $NF !~ /^3\./ { $3 = int($3 * scale); $4 = int($4 * scale) }
{ print }
