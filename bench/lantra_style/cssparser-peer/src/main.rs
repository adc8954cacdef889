// The generic rule-and-declaration parser beside the style sheet benchmark: for each sheet file
// named on the command line, parses it as rules and declarations (every prelude and value token
// read, nested @media blocks as rules), then tokenizes it alone (every block entered), and prints
// "parse <file> <MB/s>" and "tokenize <file> <MB/s>", each the median of several timed runs.

use cssparser::{
    AtRuleParser, CowRcStr, DeclarationListParser, DeclarationParser, ParseError, Parser, ParserInput, ParserState,
    QualifiedRuleParser, RuleListParser, Token,
};
use std::time::Instant;

// Counts tokens into a sink the optimiser cannot drop.
fn drain<'i, 't>(input: &mut Parser<'i, 't>, sink: &mut usize) {
    loop {
        let block = match input.next_including_whitespace_and_comments() {
            Err(_) => return,
            Ok(t) => {
                *sink += 1;
                matches!(
                    t,
                    Token::Function(_)
                        | Token::ParenthesisBlock
                        | Token::SquareBracketBlock
                        | Token::CurlyBracketBlock
                )
            }
        };
        if block {
            let _ = input.parse_nested_block(|i| -> Result<(), ParseError<'i, ()>> {
                drain(i, sink);
                Ok(())
            });
        }
    }
}

struct Sheet {
    tokens: usize,
}

impl<'i> DeclarationParser<'i> for Sheet {
    type Declaration = ();
    type Error = ();
    fn parse_value<'t>(&mut self, name: CowRcStr<'i>, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        self.tokens += name.len();
        drain(input, &mut self.tokens);
        Ok(())
    }
}

impl<'i> AtRuleParser<'i> for Sheet {
    type Prelude = bool;
    type AtRule = ();
    type Error = ();
    fn parse_prelude<'t>(&mut self, name: CowRcStr<'i>, input: &mut Parser<'i, 't>) -> Result<bool, ParseError<'i, ()>> {
        drain(input, &mut self.tokens);
        Ok(name.eq_ignore_ascii_case("media") || name.eq_ignore_ascii_case("supports"))
    }
    fn rule_without_block(&mut self, _: bool, _: &ParserState) -> Result<(), ()> {
        Ok(())
    }
    fn parse_block<'t>(&mut self, grouping: bool, _: &ParserState, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        if grouping {
            rules(input, self, false);
        } else {
            declarations(input, self);
        }
        Ok(())
    }
}

impl<'i> QualifiedRuleParser<'i> for Sheet {
    type Prelude = ();
    type QualifiedRule = ();
    type Error = ();
    fn parse_prelude<'t>(&mut self, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        drain(input, &mut self.tokens);
        Ok(())
    }
    fn parse_block<'t>(&mut self, _: (), _: &ParserState, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        declarations(input, self);
        Ok(())
    }
}

fn declarations<'i, 't>(input: &mut Parser<'i, 't>, sheet: &mut Sheet) {
    let mut inner = Sheet { tokens: 0 };
    for d in DeclarationListParser::new(input, &mut inner) {
        let _ = d;
    }
    sheet.tokens += inner.tokens;
}

fn rules<'i, 't>(input: &mut Parser<'i, 't>, sheet: &mut Sheet, top: bool) {
    let mut inner = Sheet { tokens: 0 };
    let list = if top {
        RuleListParser::new_for_stylesheet(input, &mut inner)
    } else {
        RuleListParser::new_for_nested_rule(input, &mut inner)
    };
    for r in list {
        let _ = r;
    }
    sheet.tokens += inner.tokens;
}

// The parser traits are implemented for the sheet; these forward a borrowed one.
impl<'i, 'a> DeclarationParser<'i> for &'a mut Sheet {
    type Declaration = ();
    type Error = ();
    fn parse_value<'t>(&mut self, name: CowRcStr<'i>, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        (**self).parse_value(name, input)
    }
}
impl<'i, 'a> AtRuleParser<'i> for &'a mut Sheet {
    type Prelude = bool;
    type AtRule = ();
    type Error = ();
    fn parse_prelude<'t>(&mut self, name: CowRcStr<'i>, input: &mut Parser<'i, 't>) -> Result<bool, ParseError<'i, ()>> {
        AtRuleParser::parse_prelude(&mut **self, name, input)
    }
    fn rule_without_block(&mut self, p: bool, s: &ParserState) -> Result<(), ()> {
        (**self).rule_without_block(p, s)
    }
    fn parse_block<'t>(&mut self, p: bool, s: &ParserState, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        AtRuleParser::parse_block(&mut **self, p, s, input)
    }
}
impl<'i, 'a> QualifiedRuleParser<'i> for &'a mut Sheet {
    type Prelude = ();
    type QualifiedRule = ();
    type Error = ();
    fn parse_prelude<'t>(&mut self, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        QualifiedRuleParser::parse_prelude(&mut **self, input)
    }
    fn parse_block<'t>(&mut self, p: (), s: &ParserState, input: &mut Parser<'i, 't>) -> Result<(), ParseError<'i, ()>> {
        QualifiedRuleParser::parse_block(&mut **self, p, s, input)
    }
}

fn parse_once(css: &str) -> usize {
    let mut input = ParserInput::new(css);
    let mut parser = Parser::new(&mut input);
    let mut sheet = Sheet { tokens: 0 };
    rules(&mut parser, &mut sheet, true);
    sheet.tokens
}

fn tokenize_once(css: &str) -> usize {
    let mut input = ParserInput::new(css);
    let mut parser = Parser::new(&mut input);
    let mut n = 0;
    drain(&mut parser, &mut n);
    n
}

// MB/s (10^6 bytes), the median of 7 runs of at least 0.1 s each.
fn speed(css: &str, work: fn(&str) -> usize) -> f64 {
    let mut sink = 0usize;
    let mut rates = Vec::new();
    for _ in 0..7 {
        let start = Instant::now();
        let mut n = 0u64;
        while n < 3 || start.elapsed().as_secs_f64() < 0.1 {
            sink = sink.wrapping_add(work(std::hint::black_box(css)));
            n += 1;
        }
        rates.push(css.len() as f64 * n as f64 / start.elapsed().as_secs_f64() / 1e6);
    }
    std::hint::black_box(sink);
    rates.sort_by(|a, b| a.partial_cmp(b).unwrap());
    rates[rates.len() / 2]
}

fn main() {
    for file in std::env::args().skip(1) {
        let css = std::fs::read_to_string(&file).expect("sheet file");
        println!("parse {} {:.2}", file, speed(&css, parse_once));
        println!("tokenize {} {:.2}", file, speed(&css, tokenize_once));
    }
}
