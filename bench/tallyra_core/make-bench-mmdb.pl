#!/usr/bin/perl
# A country database of realistic shape for the lookup benchmark, written with the format's
# reference writer: an IPv6 tree with 24-bit records, 40,000 IPv4 and 10,000 IPv6 networks, 200
# countries whose records (names in five languages, continent, registered country) are shared
# through pointers.
#   make-bench-mmdb.pl OUT.mmdb
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my $out = shift or die "usage: $0 OUT.mmdb\n";
srand(20261217);

my %types = (
    country => 'map', registered_country => 'map', continent => 'map', names => 'map',
    iso_code => 'utf8_string', code => 'utf8_string', geoname_id => 'uint32', is_in_european_union => 'boolean',
    map { $_ => 'utf8_string' } qw(en de fr ja es),
);
my @continents = map { { code => $_, geoname_id => 6255140 + length($_), names => { map { $_ => "continent $_" } qw(en de fr ja es) } } } qw(AF AN AS EU NA OC SA);
my @countries;
for my $i (0 .. 199) {
    my $code = chr(65 + $i / 26) . chr(65 + $i % 26);
    push @countries, {
        continent => $continents[ $i % @continents ],
        country => { iso_code => $code, geoname_id => 1000000 + $i, is_in_european_union => ($i % 7 == 0 ? 1 : 0),
                     names => { map { $_ => "country $code in $_" } qw(en de fr ja es) } },
        registered_country => { iso_code => $code, geoname_id => 1000000 + $i,
                                names => { map { $_ => "country $code in $_" } qw(en de fr ja es) } },
    };
}

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => 6, record_size => 24, database_type => 'Tallyra-Bench-Country', languages => [qw(en de fr ja es)],
    description => { en => 'Benchmark data' }, map_key_type_callback => sub { $types{ $_[0] } },
    remove_reserved_networks => 0, alias_ipv6_to_ipv4 => 1,
);
my %seen;
for (1 .. 40000) {
    my $len = 16 + int(rand(9));
    my $ip = int(rand(2**32)) & ~((1 << (32 - $len)) - 1);
    my $net = join('.', unpack('C4', pack('N', $ip))) . "/$len";
    next if $seen{$net}++;
    $tree->insert_network($net, $countries[ int(rand(@countries)) ]);
}
for (1 .. 10000) {
    my $len = 32 + int(rand(17));
    my @g = (0x2400 + int(rand(0x1000)), int(rand(65536)), int(rand(65536)), 0, 0, 0, 0, 0);
    $g[2] &= ~((1 << (48 - $len)) - 1) if $len < 48;
    $g[1] &= ~((1 << (32 - ($len > 32 ? 32 : $len))) - 1) if $len < 32;
    my $net = join(':', map { sprintf '%x', $_ } @g) . "/$len";
    next if $seen{$net}++;
    $tree->insert_network($net, $countries[ int(rand(@countries)) ]);
}
open my $fh, '>:raw', $out or die "$out: $!";
$tree->write_tree($fh);
close $fh;
