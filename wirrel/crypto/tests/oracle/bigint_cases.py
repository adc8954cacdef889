# Random big-integer cases with Python's results: one line per case, values in hexadecimal
# (a leading '-' for negatives). Usage: bigint_cases.py SEED COUNT
import random, sys

def h(v):
    return ('-' if v < 0 else '') + format(abs(v), 'X')

def rnd(rng, signed):
    bits = rng.choice([1, 7, 31, 32, 33, 63, 64, 65, 95, 96, 97, 128, 200, 256, 511, 512, 1024, 2048])
    v = rng.getrandbits(bits)
    if rng.random() < 0.1:
        v = (1 << bits) - 1
    if signed and rng.random() < 0.5:
        v = -v
    return v

rng = random.Random(int(sys.argv[1]))
for _ in range(int(sys.argv[2])):
    a, b = rnd(rng, True), rnd(rng, True)
    if b == 0:
        b = 1
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    print('div', h(a), h(b), h(q))
    print('mod', h(a), h(b), h(a % abs(b)))
    print('mul', h(a), h(b), h(a * b))
    print('add', h(a), h(b), h(a + b))
    print('sub', h(a), h(b), h(a - b))
    s = rng.randrange(0, 100)
    print('shr', h(a), h(s), h(a >> s))
    m = abs(rnd(rng, False)) | 1
    if m < 3:
        m = 3
    x = abs(a) % m
    try:
        print('inv', h(x), h(m), h(pow(x, -1, m)))
    except ValueError:
        print('noinv', h(x), h(m), '0')
    e = abs(rnd(rng, False)) % (1 << 300)
    base = abs(rnd(rng, False))
    print('pow', h(base), h(e), h(m), h(pow(base, e, m)))
    y = rng.getrandbits(2 * 32 * ((m.bit_length() + 31) // 32)) if m > 1 else 0
    print('barrett', h(y), h(m), h(y % m))
