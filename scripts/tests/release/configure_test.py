#!/usr/bin/env python3
"""scripts/build-release.sh configures CMake only when the build folder is new or was configured
with other settings, and builds every time: run in a small tree of its own with a stand-in cmake
that logs its calls and lays out what a configure leaves (build.ninja and CMakeCache.txt)."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SCRIPTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

FAKE_CMAKE = r'''#!/usr/bin/env python3
import os, sys
with open(os.environ["CMAKE_LOG"], "a") as log:
    log.write(("configure" if "-S" in sys.argv else "build") + "\n")
if "-S" in sys.argv:
    build = sys.argv[sys.argv.index("-B") + 1]
    os.makedirs(build, exist_ok=True)
    open(os.path.join(build, "build.ninja"), "w").close()
    with open(os.path.join(build, "CMakeCache.txt"), "w") as cache:
        for arg in sys.argv:
            if arg.startswith("-D"):
                name, value = arg[2:].split("=", 1)
                kind = "STRING" if name == "CMAKE_BUILD_TYPE" else "BOOL"
                cache.write(f"{name}:{kind}={value}\n")
'''


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "scripts"))
        os.makedirs(os.path.join(root, "tools"))
        shutil.copy(os.path.join(SCRIPTS, "build-release.sh"), os.path.join(root, "scripts"))
        executable(os.path.join(root, "scripts", "install-deps.sh"), "#!/bin/sh\nexit 0\n")
        executable(os.path.join(root, "tools", "cmake"), FAKE_CMAKE)
        log = os.path.join(root, "cmake.log")
        build = os.path.join(root, "build", "release")
        env = dict(os.environ, PATH=os.path.join(root, "tools") + os.pathsep + os.environ["PATH"], CMAKE_LOG=log)

        def set_tests_on():
            cache = os.path.join(build, "CMakeCache.txt")
            with open(cache) as f:
                text = f.read()
            with open(cache, "w") as f:
                f.write(text.replace("VM_BUILD_TESTS:BOOL=OFF", "VM_BUILD_TESTS:BOOL=ON"))

        # (what happened to the folder before the run, the calls the run makes)
        cases = [
            ("a new folder", None, ["configure", "build"]),
            ("an up-to-date folder", None, ["build"]),
            ("a folder configured with the tests", set_tests_on, ["configure", "build"]),
            ("the same again", None, ["build"]),
            ("a configure that ended before its build file",
             lambda: os.remove(os.path.join(build, "build.ninja")), ["configure", "build"]),
        ]
        for what, before, expected in cases:
            if before:
                before()
            open(log, "w").close()
            run = subprocess.run([os.path.join(root, "scripts", "build-release.sh")], env=env, capture_output=True,
                                 text=True)
            with open(log) as f:
                calls = f.read().split()
            if run.returncode != 0 or calls != expected:
                failures.append(f"{what}: exit {run.returncode}, cmake calls {calls}, expected {expected}"
                                f"\n{run.stdout}{run.stderr}")
    for failure in failures:
        print(failure)
    print("release build configure: " + ("FAILED" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
