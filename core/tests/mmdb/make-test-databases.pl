#!/usr/bin/perl
# Writes the reader's comparison databases with the format's reference writer (Debian package
# libmaxmind-db-writer-perl) and the addresses looked up in them. The build uses the committed
# output; run again after a change: core/tests/mmdb/make-test-databases.pl core/tests/mmdb
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;
use Math::Int64 qw(string_to_uint64);
use Math::Int128 qw(string_to_uint128);

my $out = shift // '.';

my %types = (
    country     => 'map',
    iso_code    => 'utf8_string',
    names       => 'map',
    en          => 'utf8_string',
    de          => 'utf8_string',
    ja          => 'utf8_string',
    geoname_id  => 'uint32',
    port        => 'uint16',
    big         => 'uint64',
    huge        => 'uint128',
    ratio       => 'double',
    anycast     => 'boolean',
    eu          => 'boolean',
    tags        => [ 'array', 'utf8_string' ],
    ranges      => [ 'array', 'map' ],
    first       => 'uint16',
    last        => 'uint32',
    nested      => 'map',
    deeper      => 'map',
    deepest     => [ 'array', 'uint64' ],
    empty       => 'utf8_string',
    long        => 'utf8_string',
    empty_map   => 'map',
    empty_array => [ 'array', 'uint32' ],
    score       => 'int32',
    weight      => 'float',
);

# Repeated maps (the country names) are stored once and reached through pointers.
my %names = (
    DE => { en => 'Germany', de => 'Deutschland', ja => "\x{30C9}\x{30A4}\x{30C4}" },
    JP => { en => 'Japan', de => 'Japan', ja => "\x{65E5}\x{672C}" },
);

sub country { my ($code) = @_; return { iso_code => $code, names => $names{$code}, geoname_id => 2921044 } }

my @records = (
    [ '1.2.3.0/24',  { country => country('DE') } ],
    [ '1.2.4.0/23',  { country => country('DE'), port => 65535, anycast => 1, eu => 0 } ],
    [ '5.0.0.0/8',   { country => country('JP'), big => string_to_uint64('18446744073709551615'),
                       huge => string_to_uint128('340282366920938463463374607431768211455') } ],
    [ '81.2.69.160/27', { country => country('DE'), ratio => 65.7294, tags => [ 'a', 'b', "\x{e9}t\x{e9}" ],
                          ranges => [ { first => 1, last => 4294967295 }, { first => 0, last => 0 } ] } ],
    [ '100.64.0.0/10', { nested => { deeper => { deepest => [ 0, 1, string_to_uint64('4294967296') ] } },
                         empty => '', long => ('x' x 300), empty_map => {}, empty_array => [],
                         huge => string_to_uint128('1'), ratio => -0.0001 } ],
    [ '200.0.0.0/7', { country => country('JP'), eu => 1 } ],
);
my @records6 = (
    [ '2001:db8::/32',        { country => country('JP'), port => 443 } ],
    [ '2a02:1234:5678::/48',  { country => country('DE'), huge => string_to_uint128('18446744073709551616') } ],
    [ 'fe80::/10',            { tags => [], big => string_to_uint64('0') } ],
);

sub write_db {
    my ($name, $version, $size, $entries, %extra) = @_;
    my $tree = MaxMind::DB::Writer::Tree->new(
        ip_version            => $version,
        record_size           => $size,
        database_type         => 'Tallyra-Test',
        languages             => [ 'en', 'de' ],
        description           => { en => 'Test data', de => 'Testdaten' },
        map_key_type_callback => sub { $types{ $_[0] } },
        remove_reserved_networks => 0,
        %extra,
    );
    $tree->insert_network(@$_) for @$entries;
    open my $fh, '>:raw', "$out/$name.mmdb" or die "$out/$name.mmdb: $!";
    $tree->write_tree($fh);
    close $fh;
}

for my $size (24, 28, 32) {
    write_db("ipv4-$size", 4, $size, \@records);
    write_db("ipv6-$size", 6, $size, [ @records, @records6 ], alias_ipv6_to_ipv4 => 1);
}
# int32 and float are types of the format the reader does not take.
write_db('unsupported-int32', 4, 24, [ [ '1.0.0.0/8', { score => -5 } ] ]);
write_db('unsupported-float', 4, 24, [ [ '1.0.0.0/8', { weight => 1.5 } ] ]);

# The first and last address of every network, and a neighbour outside it.
open my $fh, '>', "$out/addresses.txt" or die "$out/addresses.txt: $!";
print $fh join("\n", qw(
    1.2.3.0 1.2.3.255 1.2.2.255 1.2.4.0 1.2.5.255 1.2.6.0 5.0.0.0 5.255.255.255 4.255.255.255
    81.2.69.160 81.2.69.191 81.2.69.159 81.2.69.192 100.64.0.0 100.127.255.255 100.63.255.255
    200.0.0.0 201.255.255.255 199.255.255.255 202.0.0.0 0.0.0.0 255.255.255.255 127.0.0.1
    2001:db8:: 2001:db8:ffff:ffff:ffff:ffff:ffff:ffff 2001:db7:ffff:ffff:ffff:ffff:ffff:ffff 2001:db9::
    2a02:1234:5678:: 2a02:1234:5678:ffff:ffff:ffff:ffff:ffff 2a02:1234:5679:: fe80::1 febf::1 fec0::
    ::ffff:102:304 ::ffff:5ff:ffff 2002:102:304:: 2002:5100:0:: ::102:304 :: ::1
    ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff
)), "\n";
close $fh;
