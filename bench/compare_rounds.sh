# Sourced by the benchmark scripts: compare ROUNDS COMMAND... (needs $work for its notes).
# Runs each command once per round, in turn, and prints the medians of wall and CPU seconds
# and of the first command's ratios to each other one, round by round. Wall time is taken to
# the microsecond (GNU time's hundredths were a fifth of a scan served by the file cache), less
# the median time of starting the shell each command runs in; CPU time is the command's own.
compare() {
    local rounds=$1
    shift
    python3 - "$rounds" "$@" <<'PY'
import os, statistics, subprocess, sys, time

rounds = int(sys.argv[1])
commands = sys.argv[2:]


def run(command):
    start = time.perf_counter()
    child = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


wall = {i: [] for i in range(len(commands))}
cpu = {i: [] for i in range(len(commands))}
shell = []
for _ in range(rounds):
    shell.append(run("true")[0])
    for i, command in enumerate(commands):
        elapsed, used = run(command)
        wall[i].append(elapsed)
        cpu[i].append(used)
start_up = statistics.median(shell)
for i in wall:
    wall[i] = [max(elapsed - start_up, 1e-6) for elapsed in wall[i]]
for i, command in enumerate(commands):
    line = f"  {statistics.median(wall[i]):8.4f} s wall {statistics.median(cpu[i]):8.3f} s cpu   {command}"
    if i > 0:
        ratios = [a / b for a, b in zip(wall[0], wall[i])]
        line += f"   (first / this: {statistics.median(ratios):.3f})"
    print(line)
PY
}
