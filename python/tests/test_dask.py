"""tickora.dask.read_captures on a LocalCluster against pandas per file."""
import pandas as pd
from dask.distributed import Client, LocalCluster

import tickora
import tickora.dask
from conftest import synth


def test_a_cluster_reads_each_capture_as_pandas_does(tmp_path):
    paths = [synth(tmp_path / f"day{seed}.pcap", packets=200, seed=seed,
                   layout="cm" if seed == 3 else "fo") for seed in (1, 2, 3)]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        for kind in ("mbp", "ticker", "spot"):
            frame = tickora.dask.read_captures(str(tmp_path / "day*.pcap"), kind=kind)
            assert frame.npartitions == 3
            got = frame.compute()
            expected = []
            for p in paths:
                one = getattr(tickora.read_capture(p), kind)
                one.insert(0, "capture", p.name)
                expected.append(one)
            pd.testing.assert_frame_equal(got.reset_index(drop=True),
                                          pd.concat(expected, ignore_index=True))
        in_currency = tickora.dask.read_captures(paths[:1], kind="mbp", prices="currency",
                                                 price_divisor=1000).compute()
        pd.testing.assert_frame_equal(in_currency.drop(columns="capture"), tickora.read_capture(
            paths[0], prices="currency", price_divisor=1000).mbp)
        total = tickora.dask.read_captures(paths, kind="mbp").groupby("capture").size().compute()
        assert total.to_dict() == {p.name: len(tickora.read_capture(p).mbp) for p in paths}
