"""The program serving as a bench script reaches it: PyVISA (its pure-Python back end) over a
raw TCP socket, lines ending in LF, against `kolebnik --serve` on the built-in test tone.

    python3 test_pyvisa.py PROGRAM
"""
import re
import signal
import subprocess
import sys

import pyvisa


def main(program):
    meter = subprocess.Popen([program, "--serve", "0", "-D", "tone:997.3", "--fine"],
                             stderr=subprocess.PIPE, text=True)
    try:
        said = meter.stderr.readline()
        where = re.fullmatch(r"kolebnik: serving SCPI on 127\.0\.0\.1:(\d+)\n", said)
        assert where, f"the meter said: {said!r}"
        check(int(where.group(1)))
    finally:
        meter.send_signal(signal.SIGTERM)
        status = meter.wait(timeout=30)
    assert status == 0, f"exit status {status} after SIGTERM: {meter.stderr.read()}"


def check(port):
    resources = pyvisa.ResourceManager("@py")
    meter = resources.open_resource(f"TCPIP::localhost::{port}::SOCKET",
                                    read_termination="\n", write_termination="\n",
                                    timeout=30000)
    assert meter.query("*IDN?") == "Kolebnik,kolebnik,0,1.01"
    meter.write("FREQ:TIM 60")  # a loaded machine may take its time
    frequency = float(meter.query("MEAS:FREQ?"))
    uncertainty = float(meter.query("FETC:UNC?"))
    assert abs(frequency - 997.3) <= max(uncertainty, 1e-6), (frequency, uncertainty)
    assert meter.query("FETC:STAT?") == "ok"
    meter.write("SENSe:FREQuency:MODE COUNter")
    assert meter.query("FREQ:MODE?") == "COUN"
    assert abs(float(meter.query("READ:FREQ?")) - 997.3) < 0.5
    meter.write("NO:SUCH:COMMAND")
    assert meter.query("SYST:ERR?") == '-113,"Undefined header"'
    assert meter.query("SYST:ERR?") == '0,"No error"'
    meter.close()
    resources.close()


if __name__ == "__main__":
    main(sys.argv[1])
