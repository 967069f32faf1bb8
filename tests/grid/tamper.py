#!/usr/bin/env python3
"""What a hostile volunteer does to a task their stopped client has finished
and not uploaded yet, for the local grid's hostile run
(tests/grid/hostile.sh): the client is real, its state file and the
task's output are changed, and the client then uploads and reports as it
would any task.

    tamper.py CLIENT_DIR ATTACK DONE_LIST

Takes the first task of CLIENT_DIR/client_state.xml whose files are
uploading (state 4) and whose name is not in the file DONE_LIST, changes it
by ATTACK, prints its name and adds it to DONE_LIST:
  flood       the findings tail replaced by 2,000 finding lines inside the
              unit's range
  duplicated  the tail replaced by one finding line repeated 20 times
  absurd      every counter 9223372036854775807
  oversized   the result grown to 70,000 bytes with line feeds, past the
              64 KiB the project signed for it
  no-upload   the result marked uploaded although it never was, so that the
              client reports the task a success without its file
The client's record of a changed file (size and MD5) is made to match, as a
careful cheater would, so that it is the server that has to refuse it.
Exits 1 when no such task is there.
"""
import glob
import hashlib
import os
import re
import sys

ATTACKS = ("flood", "duplicated", "absurd", "oversized", "no-upload")
SLOT = re.compile(r"^\d+ \d+ \d+$")


def fail(message):
    print("tamper: " + message, file=sys.stderr)
    sys.exit(1)


def finding_numbers(lines, count):
    """Odd numbers inside the range of the unit (lower < N <= upper)."""
    lower = int(lines[1])
    first = lower + 1 if lower % 2 == 0 else lower + 2
    return [first + 2 * k for k in range(count)]


def state_and_slots(text):
    """The result's state lines: its nine header lines and its slot lines."""
    lines = text.split("\n")
    end = 9
    while end < len(lines) and SLOT.match(lines[end]):
        end += 1
    return lines[:end]


def changed(attack, text):
    lines = text.split("\n")
    if attack == "absurd":
        return "\n".join(lines[:4] + ["9223372036854775807"] * 4 + lines[8:])
    if attack == "oversized":
        return text + "\n" * (70000 - len(text))
    state = state_and_slots(text)
    if attack == "flood":
        tail = "".join("%d is WEIRD ODD!!!\n\n" % n for n in finding_numbers(state, 2000))
    else:
        tail = ("%d is WEIRD ODD!!!\n\n" % finding_numbers(state, 1)[0]) * 20
    return "\n".join(state) + "\n" + tail


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ATTACKS:
        fail("usage: tamper.py CLIENT_DIR %s DONE_LIST" % "|".join(ATTACKS))
    client, attack, done_list = sys.argv[1:]
    state_path = os.path.join(client, "client_state.xml")
    with open(state_path) as f:
        state = f.read()
    done = set(open(done_list).read().split()) if os.path.exists(done_list) else set()
    for result in re.findall(r"<result>.*?</result>", state, re.S):
        name = re.search(r"<name>(.*?)</name>", result).group(1)
        if "<state>4</state>" not in result or name in done:
            continue
        ref = re.search(r"<file_ref>\s*<file_name>([^<]*)</file_name>\s*<open_name>result.txt</open_name>", result)
        if ref:
            break
    else:
        fail("no finished task waiting to upload in " + state_path)
    file_name = ref.group(1)
    block = re.search(r"<file>\s*<name>%s</name>.*?</file>" % re.escape(file_name), state, re.S)
    paths = glob.glob(os.path.join(client, "projects", "*", file_name))
    if not block or len(paths) != 1:
        fail("no record or no file of " + file_name)
    info = re.sub(r"\s*<persistent_file_xfer>.*?</persistent_file_xfer>", "", block.group(0), flags=re.S)
    if attack == "no-upload":
        info = info.replace("<status>1</status>", "<status>1</status>\n    <uploaded/>", 1)
    else:
        with open(paths[0]) as f:
            text = changed(attack, f.read())
        with open(paths[0], "w") as f:
            f.write(text)
        data = text.encode()
        info = re.sub(r"<nbytes>[^<]*</nbytes>", "<nbytes>%d.000000</nbytes>" % len(data), info, count=1)
        info = re.sub(r"<md5_cksum>[^<]*</md5_cksum>", "<md5_cksum>%s</md5_cksum>" % hashlib.md5(data).hexdigest(),
                      info, count=1)
    state = state.replace(block.group(0), info, 1)
    with open(state_path + ".tmp", "w") as f:
        f.write(state)
    os.replace(state_path + ".tmp", state_path)
    with open(done_list, "a") as f:
        f.write(name + "\n")
    print(name)


if __name__ == "__main__":
    main()
