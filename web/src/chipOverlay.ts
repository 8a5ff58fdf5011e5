import './styles/chip.css';

// The chip's view arrives with the queue work; the page only has to load.
document.documentElement.dataset.page = 'chip';
