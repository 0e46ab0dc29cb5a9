# The same work as lines.vks in CPython 3: the same bytes (CR LF), then count and checksum.
import os
with open("bench_lines_py.txt", "w", newline="\r\n") as f:
    for i in range(1, 1000001):
        f.write(" %d \n" % i)
n = 0
total = 0
with open("bench_lines_py.txt", newline="\r\n") as f:
    for line in f:
        n += 1
        total += int(line)
os.remove("bench_lines_py.txt")
print(n, total)
