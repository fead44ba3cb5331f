"""quorvasdk.aio against quorva-cloudsim: many coroutines at once, lists as async
iterators, and cancellation that leaves no handle open."""

import asyncio

import pytest

import quorvasdk
from quorvasdk import aio
from test_cloud import closing_during_find, open_lists


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, 60))


def test_the_async_classes_wrap_every_public_member():
    for async_cls, sync_cls in ((aio.AsyncSdk, quorvasdk.Sdk), (aio.AsyncCloud, quorvasdk.Cloud),
                                (aio.AsyncConnection, quorvasdk.Connection)):
        public = {n for n in dir(sync_cls) if not n.startswith("_")}
        assert public and public <= set(vars(async_cls)), async_cls
    assert asyncio.iscoroutinefunction(aio.AsyncCloud.device_by_name)
    assert "NotFoundError" in aio.AsyncCloud.device_by_name.__doc__


def test_many_coroutines_share_one_login(library_path, cloudsim, tmp_path):
    async def main():
        async with aio.AsyncSdk(log_path=str(tmp_path), max_workers=8) as sdk:
            async with sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
                async def one(i):
                    if i % 4 == 3:
                        with pytest.raises(quorvasdk.NotFoundError):
                            await cloud.device_by_reg_code(f"RC-none-{i}")
                        return None
                    names = [d.dev_user_name async for d in cloud.devices()]
                    population = await cloud.population()
                    return names, population.dev_total
                results = await asyncio.gather(*(one(i) for i in range(64)))
                found = [(tuple(names), total) for names, total in filter(None, results)]
                assert len(found) == 48 and set(found) == {(("alice-nvr-1", "alice-cam-2"), found[0][1])}
                assert open_lists(cloud.sync) == set()
                records = await cloud.device_share_records("alice-nvr-1")
                assert records.info.dev_user_name == "alice-nvr-1"
                await records.close()
            assert cloud.closed and sdk.closed is False
        assert sdk.closed
    run(main())


def test_a_cancelled_find_leaves_no_list_open(library_path, cloudsim, tmp_path, monkeypatch):
    made, closed = closing_during_find(monkeypatch, "QUORVA_FindCloudDevList", "QUORVA_FindCloseDevList",
                                       lambda: None)
    cloudsim.fault(route="/v2/m", fault="delay", ms=800, count=1)

    async def main():
        async with aio.AsyncSdk(log_path=str(tmp_path), max_workers=1) as sdk:
            async with sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
                task = asyncio.ensure_future(cloud.devices().__aenter__())
                await asyncio.sleep(0.3)  # the Find waits for the slow reply on the worker
                task.cancel()
                with pytest.raises(asyncio.CancelledError):
                    await task
                await cloud.population()  # one worker: runs once the Find and its close are done
                assert made and closed == made and open_lists(cloud.sync) == set()
    run(main())


def test_a_cancelled_login_is_logged_out(library_path, cloudsim, tmp_path):
    from quorvasdk import session

    cloudsim.fault(route="/v2/s", fault="delay", ms=800, count=1)

    async def main():
        async with aio.AsyncSdk(log_path=str(tmp_path), max_workers=1) as sdk:
            task = asyncio.ensure_future(sdk.login(cloudsim.url, "alice", "alice-pass"))
            await asyncio.sleep(0.3)
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            await sdk.set_client_id("")  # one worker: runs once the login and its logout are done
            assert not sdk.sync._children and not session._logins
    run(main())
