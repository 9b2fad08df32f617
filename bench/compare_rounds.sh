# Sourced by the benchmark scripts: compare ROUNDS COMMAND... (needs $work for its notes).
# Runs each command once per round, in turn, and prints the medians of wall and CPU seconds
# and of the first command's ratios to each other one, round by round.
compare() {
    local rounds=$1
    shift
    local results="$work/times.txt"
    : > "$results"
    for _ in $(seq "$rounds"); do
        local i=0
        for command in "$@"; do
            /usr/bin/time -f "$i %e %U %S" -a -o "$results" sh -c "$command >/dev/null 2>&1"
            i=$((i + 1))
        done
    done
    python3 - "$results" "$@" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line[0].isdigit()]
commands = sys.argv[2:]
wall = {i: [] for i in range(len(commands))}
cpu = {i: [] for i in range(len(commands))}
for index, elapsed, user, system in rows:
    wall[int(index)].append(float(elapsed))
    cpu[int(index)].append(float(user) + float(system))
for i, command in enumerate(commands):
    line = f"  {statistics.median(wall[i]):8.3f} s wall {statistics.median(cpu[i]):8.3f} s cpu   {command}"
    if i > 0:
        ratios = [a / b for a, b in zip(wall[0], wall[i]) if b > 0]
        line += f"   (first / this: {statistics.median(ratios):.3f})"
    print(line)
PY
}
