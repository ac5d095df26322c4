"""A libtorrent session run inside one of the swarm's namespaces: a seeder (TCP only unless
asked, so that the one-peer figures compare TCP stacks), or a DHT node that stands in for the
well-known routers. Prints "ready" once it listens and seeds; stops on SIGTERM.

    lt_node.py seed --listen IP:PORT --torrent FILE --save DIR [--dht-bootstrap IP:PORT]
                    [--upload-kib N]
    lt_node.py router --listen IP:PORT[,IP:PORT...]
"""
import argparse
import signal
import sys
import time

import libtorrent as lt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("seed", "router"))
    parser.add_argument("--listen", required=True)
    parser.add_argument("--torrent")
    parser.add_argument("--save")
    parser.add_argument("--dht-bootstrap", default="")
    parser.add_argument("--utp", action="store_true")
    parser.add_argument("--upload-kib", type=int, default=0)
    args = parser.parse_args()

    settings = {
        "listen_interfaces": args.listen,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "enable_dht": args.mode == "router" or bool(args.dht_bootstrap),
        "dht_bootstrap_nodes": args.dht_bootstrap,
        "enable_incoming_utp": args.utp,
        "enable_outgoing_utp": args.utp,
        # Every address here is in one /16: let the DHT keep them all.
        "dht_restrict_routing_ips": False,
        "dht_restrict_search_ips": False,
        "alert_mask": lt.alert.category_t.error_notification,
        "upload_rate_limit": args.upload_kib * 1024,
    }
    session = lt.session(settings)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))

    if args.mode == "seed":
        params = lt.add_torrent_params()
        params.ti = lt.torrent_info(args.torrent)
        params.save_path = args.save
        params.flags |= lt.torrent_flags.seed_mode
        handle = session.add_torrent(params)
        while not handle.status().is_seeding and not stopping:
            time.sleep(0.05)
    print("ready", flush=True)
    while not stopping:
        time.sleep(0.2)
    session.pause()
    sys.exit(0)


if __name__ == "__main__":
    main()
