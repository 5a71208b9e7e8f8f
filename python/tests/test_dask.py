"""halvorn.dask on a cluster of this machine: a scheduler and two worker
processes, as dask-scheduler and dask-worker make one across hosts."""
import os

import pytest
from distributed import Client, LocalCluster

import halvorn
from halvorn.dask import exif_bag


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.wait_for_workers(2)
        yield client


def serial(paths):
    return [{"SourceFile": path, **halvorn.exif(path)} for path in paths]


def test_the_cluster_reads_the_corpus_as_serial_calls_do(client, corpus):
    pattern = os.path.join(os.path.dirname(corpus[0]), "*.jpg")
    bag = exif_bag(pattern, partition_size=3)
    assert bag.npartitions == -(-len(corpus) // 3)
    assert bag.compute() == serial(corpus)
    # The reports were made by the workers, not here.
    assert os.getpid() not in set(bag.map(lambda report: os.getpid()).compute())


def test_a_list_of_paths_keeps_its_order(client, corpus):
    paths = list(reversed(corpus)) + corpus[:2]
    assert exif_bag(paths, partition_size=4).compute() == serial(paths)


def test_an_unreadable_file_fails_the_batch_and_a_glob_must_match(client, corpus, tmp_path):
    with pytest.raises(FileNotFoundError):
        exif_bag(corpus[:2] + [str(tmp_path / "missing.jpg")]).compute()
    with pytest.raises(FileNotFoundError):
        exif_bag(str(tmp_path / "*.jpg"))
