#pragma once

// Writes a minimal pure-Python wheel `<name>-1.0-py3-none-any.whl` whose module
// holds VALUE = 42 into a folder. Run with Debian's interpreter:
//     /usr/bin/python3 -c <kWheelWriter> <folder> <name>
// pip installs it from that folder with PIP_NO_INDEX=1 and PIP_FIND_LINKS=<folder>.
namespace pellox::test {

inline constexpr const char *kWheelWriter = R"py(
import base64, hashlib, sys, zipfile
folder, name = sys.argv[1], sys.argv[2]
info = f"{name}-1.0.dist-info"
files = {
    f"{name}/__init__.py": b"VALUE = 42\n",
    f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: 1.0\n".encode(),
    f"{info}/WHEEL": b"Wheel-Version: 1.0\nGenerator: pellox-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
record = "".join(f"{path},{digest(data)},{len(data)}\n" for path, data in files.items()) + f"{info}/RECORD,,\n"
files[f"{info}/RECORD"] = record.encode()
with zipfile.ZipFile(f"{folder}/{name}-1.0-py3-none-any.whl", "w") as wheel:
    for path, data in files.items():
        wheel.writestr(path, data)
)py";

} // namespace pellox::test
