"""How a call treats the interpreter: the input read in place where it can
be, the GIL released while the engine computes, Ctrl-C."""
import os
import signal
import threading
import time
import tracemalloc

import numpy as np
import pandas as pd
import pytest

import infodiv

# 3 columns: one triple, so the result is tiny next to the input.
TALL = np.asfortranarray(np.random.default_rng(5).integers(1, 100, (300_000, 3)), dtype=np.float64)


def peak_allocation(call):
    """Bytes of the largest numpy and Python allocation peak during `call`."""
    tracemalloc.start()
    try:
        start = tracemalloc.get_traced_memory()[0]
        call()
        return tracemalloc.get_traced_memory()[1] - start
    finally:
        tracemalloc.stop()


# input                                                        copies of the matrix made
INPUTS = [
    (TALL, 0),
    (pd.DataFrame(TALL, columns=["a", "b", "c"], copy=False), 0),  # one float64 block
    (np.ascontiguousarray(TALL), 1),
    (TALL.astype(np.int32), 1),
    (pd.DataFrame({"a": TALL[:, 0], "b": TALL[:, 1].astype(np.int64), "c": TALL[:, 2]}), 1),
]


@pytest.mark.parametrize("data, copies", INPUTS, ids=["fortran", "frame", "c order", "int32", "mixed frame"])
def test_a_fortran_float64_matrix_is_read_in_place_and_anything_else_converted_once(data, copies):
    for call in (lambda: infodiv.triples(data), lambda: infodiv.columns(data, fast=True)):
        peak = peak_allocation(call)
        assert copies * TALL.nbytes <= peak < (copies + 0.5) * TALL.nbytes


def test_other_threads_run_while_the_engine_computes(tmp_path, monkeypatch):
    # The walk holds at its first progress until this thread deletes the
    # marker: a call that kept the GIL would leave this thread no step at all.
    data = np.random.default_rng(6).random((20_000, 30)) + 0.5
    marker = tmp_path / "held"
    monkeypatch.setenv("INFODIV_TEST_HOLD", str(marker))
    monkeypatch.setenv("INFODIV_TEST_HOLD_PHASE", "triples")
    results = []
    worker = threading.Thread(target=lambda: results.append(infodiv.triples(data, threads=1)))
    worker.start()
    while not marker.exists():
        time.sleep(0.001)
    for _ in range(50):
        time.sleep(0.001)
    assert worker.is_alive()
    marker.unlink()
    worker.join()
    assert len(results[0]) == 30 * 29 * 28 // 6


def interrupt_when_held(marker, interrupted):
    """Sends SIGINT once the engine holds in its walk (INFODIV_TEST_HOLD)."""
    while not marker.exists():
        time.sleep(0.01)
    interrupted.set()
    os.kill(os.getpid(), signal.SIGINT)


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals reach the main thread")
def test_ctrl_c_stops_the_engine_with_keyboard_interrupt(tmp_path, monkeypatch):
    # The walk holds at its first progress until the interrupt reaches it, so
    # that Ctrl-C finds it in the middle however fast the machine.
    data = np.random.default_rng(8).random((60_000, 80)) + 0.5
    marker = tmp_path / "held"
    monkeypatch.setenv("INFODIV_TEST_HOLD", str(marker))
    monkeypatch.setenv("INFODIV_TEST_HOLD_PHASE", "triples")
    interrupted = threading.Event()
    # Python leaves SIGINT ignored when it started ignored (a job started in
    # the background by a shell): take Python's own handler, as an
    # interactive session has it.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    helper = threading.Thread(target=interrupt_when_held, args=(marker, interrupted))
    helper.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            infodiv.triples(data, threads=1)
    finally:
        helper.join()
        signal.signal(signal.SIGINT, previous)
    assert interrupted.is_set()
    # The next call runs to its end.
    monkeypatch.delenv("INFODIV_TEST_HOLD")
    assert len(infodiv.triples(data[:50, :5])) == 10
