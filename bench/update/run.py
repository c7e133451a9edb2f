#!/usr/bin/env python3
"""Update client benchmark, run by hand (not in CI).

For one package (256 MiB by default) served over HTTPS on loopback, in one run:
  - download throughput of the update client against the curl command line writing the package to a
    file (goal >= 0.9x), and for context against curl dropping the bytes (-o /dev/null);
  - verification time against `minisign -V` on the same file and signature (goal >= 1.0x);
  - peak RSS of check + download as a multiple of the package size (goal <= 1.15x).

    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVAN_BUILD_BENCH=ON
    ninja -C build/bench update_bench corvan-sign
    bench/update/run.py build/bench [--mib 256] [--runs 5]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(TOP, "tests", "unit", "update_client", "update_test_server.py")


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def timed(args):
    started = time.perf_counter()
    run(args)
    return time.perf_counter() - started


def make_certificates(work):
    with open(os.path.join(work, "server.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n")
    p256 = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *p256, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
         "/CN=Corvan bench CA", "-addext", "basicConstraints=critical,CA:TRUE"], cwd=work)
    run(["openssl", "req", *p256, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"], cwd=work)
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-out", "server.pem", "-days", "2", "-extfile", "server.ext"], cwd=work)


def start_server(work):
    server = subprocess.Popen([sys.executable, SERVER, "--root", work, "--cert", os.path.join(work, "server.pem"),
                               "--key", os.path.join(work, "server.key")], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()  # blocks until the server listens (or exits)
    if not line.startswith("PORT "):
        server.kill()
        raise SystemExit("the server did not start")
    return server, int(line.split()[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "update", "update_bench")
    signer = os.path.join(args.build, "tools", "corvan-sign", "corvan-sign")
    size = args.mib * 1024 * 1024

    work = tempfile.mkdtemp(prefix="corvan-update-bench-")
    server = None
    try:
        package = os.path.join(work, "corvan-1.2.0.exe")
        with open(package, "wb") as out:
            for _ in range(args.mib):
                out.write(os.urandom(1024 * 1024))
        run([signer, "keygen", "-p", os.path.join(work, "update.pub"), "-s", os.path.join(work, "update.key")])
        run([signer, "sign", "-s", os.path.join(work, "update.key"), "-m", package, "-v", "1.2.0"])
        make_certificates(work)
        server, port = start_server(work)
        base = f"https://localhost:{port}"
        run([signer, "manifest", "--version", "1.2.0", "--url", f"{base}/corvan-1.2.0.exe", "--sig",
             package + ".minisig", "-o", os.path.join(work, "latest.json")])
        with open(os.path.join(work, "routes.json"), "w") as routes:
            json.dump({"/latest.json": {"body_file": "latest.json"},
                       "/corvan-1.2.0.exe": {"body_file": "corvan-1.2.0.exe"},
                       "/no-length.json": {"body": open(os.path.join(work, "latest.json")).read().replace(
                           "/corvan-1.2.0.exe", "/no-length.exe")},
                       "/no-length.exe": {"body_file": "corvan-1.2.0.exe", "mode": "no_length"}}, routes)
        ca = os.path.join(work, "ca.pem")
        pub = os.path.join(work, "update.pub")

        # Download: the curl command line and the update client, taking turns against the same server.
        # For context: curl into a file (its bytes land in memory too, the page cache) and the client's
        # transport alone with the bytes dropped, as curl -o /dev/null does.
        curl_seconds, curl_file_seconds, transport_seconds, client_seconds, rss = [], [], [], [], []
        for _ in range(args.runs):
            curl = run(["curl", "-sS", "--cacert", ca, "-o", "/dev/null", "-w", "%{time_total}",
                        f"{base}/corvan-1.2.0.exe"])
            curl_seconds.append(float(curl.stdout))
            curl_file = run(["curl", "-sS", "--cacert", ca, "-o", os.path.join(work, "copy.exe"), "-w",
                             "%{time_total}", f"{base}/corvan-1.2.0.exe"])
            curl_file_seconds.append(float(curl_file.stdout))
            os.remove(os.path.join(work, "copy.exe"))
            transport_seconds.append(json.loads(run([bench, "transfer", f"{base}/corvan-1.2.0.exe", ca]).stdout)[
                "transfer_seconds"])
            fetched = json.loads(run([bench, "fetch", f"{base}/latest.json", pub, ca]).stdout)
            assert fetched["bytes"] == size
            client_seconds.append(fetched["transfer_seconds"])
            rss.append(fetched["peak_rss_bytes"])
        no_length = json.loads(run([bench, "fetch", f"{base}/no-length.json", pub, ca]).stdout)

        # Verification of the same file and signature.
        signature = package + ".minisig"
        minisign_seconds = [timed(["minisign", "-V", "-q", "-p", pub, "-m", package, "-x", signature])
                            for _ in range(args.runs)]
        signer_seconds = [timed([signer, "verify", "-p", pub, "-m", package, "-x", signature, "-v", "1.2.0"])
                          for _ in range(args.runs)]
        in_memory = json.loads(run([bench, "verify", package, signature, pub, "1.2.0", str(args.runs)]).stdout)

        mib = size / (1024 * 1024)
        curl_median = statistics.median(curl_seconds)
        client_median = statistics.median(client_seconds)
        minisign_median = statistics.median(minisign_seconds)
        memory_median = statistics.median(in_memory["verify_seconds"])
        signer_median = statistics.median(signer_seconds)
        print(f"package: {args.mib} MiB, {args.runs} runs each, medians")
        print(f"download  curl CLI       {curl_median:7.3f} s  {mib / curl_median:8.1f} MiB/s")
        print(f"download  update client  {client_median:7.3f} s  {mib / client_median:8.1f} MiB/s"
              f"  -> {curl_median / client_median:.2f}x curl -o /dev/null")
        curl_file_median = statistics.median(curl_file_seconds)
        transport_median = statistics.median(transport_seconds)
        print(f"download  curl -o file   {curl_file_median:7.3f} s  {mib / curl_file_median:8.1f} MiB/s"
              f"  -> client {curl_file_median / client_median:.2f}x (goal >= 0.9x)")
        print(f"download  transport only {transport_median:7.3f} s  {mib / transport_median:8.1f} MiB/s"
              f"  -> {curl_median / transport_median:.2f}x curl (bytes dropped, as curl -o /dev/null)")
        print(f"verify    minisign -V    {minisign_median:7.3f} s")
        print(f"verify    in memory      {memory_median:7.3f} s  -> {minisign_median / memory_median:.2f}x minisign"
              " (goal >= 1.0x)")
        print(f"verify    corvan-sign    {signer_median:7.3f} s  -> {minisign_median / signer_median:.2f}x minisign"
              " (reads the file like minisign)")
        print(f"peak RSS  check+download {max(rss) / size:.3f}x package (goal <= 1.15x); "
              f"without Content-Length {no_length['peak_rss_bytes'] / size:.3f}x")
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
